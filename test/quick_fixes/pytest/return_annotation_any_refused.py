#@ refuse: Add pytest fixture type annotation
import pytest
from typing import Any
@pytest.fixture
def «d»():
    x: dict[str, Any] = {}
    return x
