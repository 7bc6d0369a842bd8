#@ action: Remove unused import: `json`
try:
    import «json»
except ImportError:
    pass
# === after
try:
    pass
except ImportError:
    pass
