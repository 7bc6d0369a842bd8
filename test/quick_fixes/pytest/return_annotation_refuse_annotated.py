#@ refuse: Add pytest fixture type annotation
import pytest
@pytest.fixture
def «number»() -> int:
    return 1
