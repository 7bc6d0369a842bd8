from attr import NOTHING as NOTHING, attrib as attrib, define as define, field as field
from attr import frozen as frozen, mutable as mutable, setters as setters
from attr import Attribute as Attribute, evolve as evolve, fields as fields, fields_dict as fields_dict
