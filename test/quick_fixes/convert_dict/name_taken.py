#@ action: Create pydantic model `Config_1`
# class Config
config = {«»}
# === after
# class Config
from pydantic import BaseModel
class Config_1(BaseModel):
    pass
config = {}
