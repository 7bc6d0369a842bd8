#@ refuse: Add all pytest fixture type annotations
import pytest
@pytest.fixture
def «number»():
    return 1
