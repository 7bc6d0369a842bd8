#@ refuse: Insert import: `import xml.etree`
import xml.dom
y = «xml.etree»
