#@ action: Create TypedDict `UserData`
user_data =«  {"a": 1}  »
# === after
from typing import TypedDict
class UserData(TypedDict):
    a: int
user_data =  {"a": 1}  
