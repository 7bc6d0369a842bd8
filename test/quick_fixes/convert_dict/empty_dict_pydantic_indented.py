#@ action: Create pydantic model `GetConfig`
class Holder:
    def method(self) -> None:
        get_config = {«»}
# === after
from pydantic import BaseModel
class Holder:
    def method(self) -> None:
        class GetConfig(BaseModel):
            pass
        get_config = {}
