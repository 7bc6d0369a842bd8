from typing import Any

from sqlalchemy.sql.selectable import Select

def select(*entities: Any) -> Select[Any]: ...
