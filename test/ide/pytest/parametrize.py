# --- tests/test_params.py
import pytest
import pytest as pt
from pytest import mark


@pytest.fixture
def a():
    return 1


@pytest.fixture
def b():
    return 2


@pytest.mark.parametrize("a, b", [(1, 2)])
def test_string(a, b):
#               ^ def: tests/test_params.py:17:17
#                  ^ def: tests/test_params.py:17:20
    pass


@mark.parametrize(["a"], [1])
def test_list(a, b):
#             ^ def: tests/test_params.py:24:15
#                ^ def: tests/test_params.py:12:5
    pass


@pt.mark.parametrize("a", [1], indirect=True)
def test_indirect(a):
#                 ^ def: tests/test_params.py:7:5
    pass


@pytest.mark.parametrize("a,b", [(1, 2)], indirect=["a"])
def test_indirect_list(a, b):
#                      ^ def: tests/test_params.py:7:5
#                         ^ def: tests/test_params.py:37:27
    pass


if True:
    @pytest.fixture
    def hidden():
        return 0


def test_hidden(hidden):
#               ^ def: tests/test_params.py:49:17
    pass
