#@ refuse: Add pytest fixture type annotation
def fixture(f): return f
@fixture
def «number»():
    return 1
