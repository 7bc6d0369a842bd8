from shapes.geometry import Circle, Square, total_area

__all__ = ["Circle", "Square", "total_area"]
