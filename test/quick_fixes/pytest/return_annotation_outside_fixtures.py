#@ refuse: Add pytest fixture type annotation
#@ refuse: Add all pytest
import pytest
x = «1»
@pytest.fixture
def a():
    return 1
@pytest.fixture
def b():
    return 1
