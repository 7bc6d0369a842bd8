#@ action: Insert import: `import xml.etree`
import xml
x = «xml.etree»
# === after
import xml.etree
x = xml.etree
