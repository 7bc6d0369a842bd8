"""The package."""
from pkg.shapes import Shape as Shape
