#@ action: Add all pytest fixture parameter type annotations
import pytest
@pytest.fixture
def db() -> int:
    return 1
@pytest.fixture
def tmp() -> str:
    return ""
class TestThing:
    def test_x(self, «db», tmp=None):
        pass
class Support:
    def test_y(self, db):
        pass
def test_(db):
    pass
# === after
import pytest
@pytest.fixture
def db() -> int:
    return 1
@pytest.fixture
def tmp() -> str:
    return ""
class TestThing:
    def test_x(self, db: int, tmp: str=None):
        pass
class Support:
    def test_y(self, db):
        pass
def test_(db: int):
    pass
