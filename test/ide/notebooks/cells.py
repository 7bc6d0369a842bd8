# --- helpers.py
def scale(value: int, factor: int = 2) -> int:
    """Scales a value."""
    return value * factor
# --- analysis.ipynb
# %% [markdown]
# A title cell
# %%
from helpers import scale

base = 10
# %%
result = scale(base)
#        ^ def: helpers.py:1:5
#              ^ def: analysis.ipynb:cell1:3:1
#^ hover: (variable) result: int
result
#^ refs: analysis.ipynb:cell2:1:1, analysis.ipynb:cell2:5:1, analysis.ipynb:cell3:1:9
# %% [markdown]
# Notes between the code
# %%
total = result + base
#          ^ def: analysis.ipynb:cell2:1:1
#                 ^ type: Literal[10]
scale(total, factor=3)
#              ^ def: helpers.py:1:23
#     ^ sig: def scale(value: int, factor: int = 2) -> int: ... @0
