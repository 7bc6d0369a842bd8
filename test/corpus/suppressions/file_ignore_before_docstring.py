# type: ignore
"""A file-level type-ignore comment may stand right above the docstring."""

x: int = ""
