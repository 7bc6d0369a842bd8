# --- tests/test_refs.py
import pytest


@pytest.fixture
def db():
#   ^ refs: tests/test_refs.py:5:5, tests/test_refs.py:10:12, tests/test_refs.py:29:10, tests/test_refs.py:42:15, tests/test_refs.py:46:12
    return {}


def test_a(db):
    pass


class TestA:
    @pytest.fixture
    def db(self):
#       ^ refs: tests/test_refs.py:16:9, tests/test_refs.py:20:22
        return {}

    def test_b(self, db):
        pass


def check_db(db):
    pass


@pytest.fixture
def user(db, other=None):
    return db


class Utilities:
    def test_q(self, db):
        pass


def test_c(db=None):
    pass


def test_d(*, db):
    pass


def test_e(db, /):
    pass


def test_f(*db, **kw):
    pass
