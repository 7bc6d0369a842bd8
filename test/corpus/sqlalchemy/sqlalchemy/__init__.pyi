# A small stand-in for SQLAlchemy's stubs: the shapes the checker reads of them.
from .sql.dml import update as update
from .sql.selectable import select as select
from .sql.sqltypes import Enum as Enum, Integer as Integer, String as String
