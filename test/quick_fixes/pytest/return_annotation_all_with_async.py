#@ action: Add all pytest fixture type annotations
import pytest
@pytest.fixture
def «number»():
    return 1
@pytest.fixture
async def name():
    return "n"
# === after
import pytest
@pytest.fixture
def number() -> int:
    return 1
@pytest.fixture
async def name() -> str:
    return "n"
