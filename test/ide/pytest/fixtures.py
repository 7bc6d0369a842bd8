# --- conftest.py
import pytest


@pytest.fixture
def shared():
    return 1


@pytest.fixture(name="conn")
def make_conn():
    return 2
# --- tests/conftest.py
from .helpers import imported
# --- tests/helpers.py
import pytest


@pytest.fixture
def imported():
    return 3
# --- tests/test_lookup.py
import pytest


@pytest.fixture
def db():
    """A database."""
    return {}


def test_module(db, shared, conn, imported, other=1):
#               ^ def: tests/test_lookup.py:5:5
#                   ^ def: conftest.py:5:5
#                           ^ def: conftest.py:10:5
#                                 ^ def: tests/helpers.py:5:5
#                                           ^ def: tests/test_lookup.py:10:45
    pass


def make_db(db):
#           ^ def: tests/test_lookup.py:19:13
    pass


class TestUser:
    @pytest.fixture
    def db(self):
        return {}

    def test_login(self, db):
#                        ^ def: tests/test_lookup.py:26:9
        pass


class UserTests:
    def test_login(self, db):
#                        ^ def: tests/test_lookup.py:35:26
        pass


@pytest.fixture
def wrapped(db):
#           ^ def: tests/test_lookup.py:5:5
    return db
