# --- fastapi/__init__.py
from fastapi.applications import FastAPI as FastAPI
# --- fastapi/applications.py
from typing import Any, Callable


class FastAPI:
    def get(self, path: str) -> Callable[[Any], Any]: ...
# --- fastapi/testclient.py
class TestClient:
    def __init__(self, app: object) -> None: ...
    def get(self, url: str) -> object: ...
# --- service.py
from fastapi import FastAPI


class MyApp(FastAPI):
    pass


app = MyApp()


@app.get("/ping")
def ping(): ...
# --- other.py
class Client:
    def get(self, url: str) -> object: ...
# --- test_service.py
import random
from fastapi.testclient import TestClient
from service import app
from other import Client

client = TestClient(app)
client.get("/ping")
#           ^ def: service.py:12:5
if random.random():
    either = TestClient(app)
else:
    either = TestClient(app)
either.get("/ping")
#           ^ def: none
plain = Client()
plain.get("/ping")
#          ^ def: none
