#@ refuse: Add pytest fixture parameter type annotation
import pytest
class AnyRow:
    pass
@pytest.fixture
def row() -> AnyRow:
    return AnyRow()
def test_x(«row»=None):
    pass
