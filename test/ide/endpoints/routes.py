# --- fastapi/__init__.py
from fastapi.applications import FastAPI as FastAPI
# --- fastapi/applications.py
from typing import Any, Callable


class FastAPI:
    def get(self, path: str) -> Callable[[Any], Any]: ...
    def post(self, path: str) -> Callable[[Any], Any]: ...
    def api_route(self, path: str, methods: list[str]) -> Callable[[Any], Any]: ...
# --- fastapi/testclient.py
class TestClient:
    def __init__(self, app: object, base_url: str = "") -> None: ...
    def get(self, url: str) -> object: ...
    def post(self, url: str) -> object: ...
# --- app/__init__.py
# --- app/main.py
from fastapi import FastAPI

app = FastAPI()
application = app


@app.get("/items/{item_id}")
def read_item(item_id: int):
    """Reads one item."""


@app.post("/items/{item_id}")
def write_item(item_id: int): ...


@application.get("/users/me")
def me(): ...


@app.get("/users/{user_id}")
def user(user_id: int): ...


@app.api_route("/multi", methods=["GET", "post"])
def multi(): ...


@app.get("/typed/{n:int}")
def typed(n: int): ...
# --- tests/__init__.py
# --- tests/test_app.py
from fastapi.testclient import TestClient
from app.main import app

client = TestClient(app)
client.get("/items/42")
#             ^ def: app/main.py:8:5
client.get("/items/42?x=1")
#            ^ def: app/main.py:8:5
client.get("/items/42/")
#            ^ def: app/main.py:8:5
client.post("/items/42")
#             ^ def: app/main.py:13:5
client.get("/items/")
#            ^ def: none
client.get("/items/42/extra")
#            ^ def: none
client.get("/users/me")
#            ^ def: app/main.py:17:5, app/main.py:21:5
client.get(url="/users/7")
#                ^ def: app/main.py:21:5
client.post("/multi")
#             ^ def: app/main.py:25:5
client.get("/typed/3")
#            ^ def: none
client.get("/items" "/42")
#            ^ def: none
client.get("/users/me")
#                    ^ def: none
alias = client
alias.post("/items/1")
#            ^ def: app/main.py:13:5
based = TestClient(app, base_url="http://test")
based.get("/items/42")
#           ^ def: none
client.get("/u")
#             ^ complete: /users/me, /users/{user_id}
#             ^ !complete: /items/{item_id}
client.post("/")
#            ^ complete: /items/{item_id}, /multi
#            ^ !complete: /users/me
client.get("/users/m
#                   ^ complete: /users/me
