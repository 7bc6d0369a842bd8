#@ action: Add pytest fixture type annotation
import pytest
class A:
    class B:
        @pytest.fixture
        def «number»(self):
            return 1
# === after
import pytest
class A:
    class B:
        @pytest.fixture
        def number(self) -> int:
            return 1
