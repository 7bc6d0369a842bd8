#@ refuse: Add pytest fixture type annotation
import pytest
def outer():
    @pytest.fixture
    def «number»():
        return 1
