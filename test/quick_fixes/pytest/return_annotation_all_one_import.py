#@ action: Add all pytest fixture type annotations
import pytest
import collections
@pytest.fixture
def «a»():
    return collections.OrderedDict[str, int]()
@pytest.fixture
def b():
    return collections.OrderedDict[str, int]()
# === after
from collections import OrderedDict
import pytest
import collections
@pytest.fixture
def a() -> OrderedDict[str, int]:
    return collections.OrderedDict[str, int]()
@pytest.fixture
def b() -> OrderedDict[str, int]:
    return collections.OrderedDict[str, int]()
