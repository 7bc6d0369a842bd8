#@ action: Add all pytest fixture parameter type annotations
# --- conftest.py
import pytest
@pytest.fixture
def db() -> str:
    return ""
# --- sub/conftest.py
import pytest
@pytest.fixture
def db() -> int:
    return 1
# --- sub/test_main.py
def test_x(«db»):
    pass
def test_y(db, other):
    pass
# === after sub/test_main.py
def test_x(db: int):
    pass
def test_y(db: int, other):
    pass
