# A sibling module importing another does not load it with the package.
import modules.plain.sub
