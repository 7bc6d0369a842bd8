#@ action: Add pytest fixture parameter type annotation
import pytest
@pytest.fixture
def name() -> str:
    return "n"
def test_x(«name»=None):
    pass
# === after
import pytest
@pytest.fixture
def name() -> str:
    return "n"
def test_x(name: str=None):
    pass
