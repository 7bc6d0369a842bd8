import pytest as pt
from pytest import fixture as fx, mark
from pytest.fixtures import fixture
from _pytest.fixtures import fixture as hidden


@pt.fixture
def a(): ...


@pytest.fixture
def not_seen(): ...


@fx(autouse=True)
def b(): ...


@fixture()()
def a(): ...


@hidden
def c(): ...


class TestC:
    @fx
    def a(self): ...

    def test_it(self, a): ...


def f():
    import pytest
