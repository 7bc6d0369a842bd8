#@ refuse: Insert import: `import xml
import xml as x
y = «x.etree»
