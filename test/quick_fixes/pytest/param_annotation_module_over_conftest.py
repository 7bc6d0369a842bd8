#@ action: Add pytest fixture parameter type annotation
# --- conftest.py
import pytest
@pytest.fixture
def db() -> str:
    return ""
# --- test_main.py
import pytest
@pytest.fixture
def db() -> int:
    return 1
def test_x(«db»):
    pass
# === after test_main.py
import pytest
@pytest.fixture
def db() -> int:
    return 1
def test_x(db: int):
    pass
