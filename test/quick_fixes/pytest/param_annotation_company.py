#@ action: Add pytest fixture parameter type annotation
import pytest
class Company:
    pass
@pytest.fixture
def company() -> Company:
    return Company()
def test_x(«company»=None):
    pass
# === after
import pytest
class Company:
    pass
@pytest.fixture
def company() -> Company:
    return Company()
def test_x(company: Company=None):
    pass
