#@ refuse: Add pytest fixture type annotation
import pytest
@pytest.fixture
def «number»():
    raise ValueError()
