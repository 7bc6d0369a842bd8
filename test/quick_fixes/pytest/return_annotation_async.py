#@ action: Add pytest fixture type annotation
import pytest
@pytest.fixture
async def «name»():
    return "n"
# === after
import pytest
@pytest.fixture
async def name() -> str:
    return "n"
