#@ action: Add pytest fixture type annotation
import pytest
@pytest.fixture
def «number»():
    return 1
# === after
import pytest
@pytest.fixture
def number() -> int:
    return 1
