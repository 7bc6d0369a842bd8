# --- fastapi/__init__.py
from fastapi.applications import APIRouter as APIRouter, FastAPI as FastAPI
# --- fastapi/applications.py
from typing import Any, Callable


class FastAPI:
    def __init__(self, root_path: str = "") -> None: ...
    def get(self, path: str) -> Callable[[Any], Any]: ...
    def include_router(self, router: "APIRouter") -> None: ...


class APIRouter:
    def get(self, path: str) -> Callable[[Any], Any]: ...
# --- fastapi/testclient.py
class TestClient:
    def __init__(self, app: object, root_path: str = "") -> None: ...
    def get(self, url: str) -> object: ...
# --- web/__init__.py
# --- web/main.py
from fastapi import APIRouter, FastAPI

app = FastAPI()
cls = FastAPI
later = FastAPI()
later = cls


@app.get("/here")
def here(): ...


@later.get("/later")
def gone(): ...


router = APIRouter()


@router.get("/routed")
def routed(): ...


app.include_router(router)
# --- once.py
from fastapi import FastAPI
from fastapi.testclient import TestClient

app = FastAPI()


@app.get("/first")
def first(): ...


client = TestClient(app)
client.get("/first")
#           ^ def: none
app = 3
# --- web/typed.pyi
from fastapi import FastAPI

app = FastAPI()


@app.get("/here")
def here(): ...
# --- test_web.py
import web as w
import web.main
from fastapi import FastAPI
from fastapi.testclient import TestClient
from web.main import cls, later
from web.typed import app as stub_app

dotted = TestClient(web.main.app)
dotted.get("/here")
#           ^ def: web/main.py:10:5
aliased = TestClient(w.main.app)
aliased.get("/here")
#            ^ def: web/main.py:10:5
rooted = TestClient(web.main.app, root_path="/api")
rooted.get("/here")
#           ^ def: none
klass = TestClient(cls)
klass.get("/here")
#          ^ def: none
rebound = TestClient(later)
rebound.get("/later")
#            ^ def: none
dotted.get("/routed")
#           ^ def: none
stubbed = TestClient(stub_app)
stubbed.get("/here")
#            ^ def: none
narrowed = TestClient(web.main.app)
if isinstance(narrowed, TestClient):
    narrowed.get("/here")
#                 ^ def: web/main.py:10:5
# Fifteen alias assignments are followed, sixteen are not.
a1 = dotted
a2 = a1
a3 = a2
a4 = a3
a5 = a4
a6 = a5
a7 = a6
a8 = a7
a9 = a8
a10 = a9
a11 = a10
a12 = a11
a13 = a12
a14 = a13
a15 = a14
a16 = a15
a15.get("/here")
#        ^ def: web/main.py:10:5
a16.get("/here")
#        ^ def: none
