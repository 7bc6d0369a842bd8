# In a test class (a class whose name contains "test" or "Test"), the assertion methods called on
# `self` narrow their first argument after the call, as the matching test would. Elsewhere a
# method of that name is an ordinary call.
import unittest
from typing import reveal_type


class WidgetTests(unittest.TestCase):
    def test_narrowing(self, a: int | None, b: object, c: int | str, d: int | None) -> None:
        self.assertIsNotNone(a)
        reveal_type(a)  # E: revealed type: int
        self.assertIsInstance(b, str)
        reveal_type(b)  # E: revealed type: str
        self.assertTrue(isinstance(c, int))
        reveal_type(c)  # E: revealed type: int
        self.assertFalse(d is None)
        reveal_type(d)  # E: revealed type: int

    def test_nested(self, a: int | None) -> None:
        def check() -> None:
            self.assertIsNotNone(a)
            reveal_type(a)  # E: revealed type: int

        check()

    def test_too_few_arguments(self, b: object) -> None:
        self.assertIsInstance(b)  # E: Missing argument `cls`
        reveal_type(b)  # E: revealed type: object


class Widget:
    def assertIsNotNone(self, x: object) -> None: ...

    def go(self, a: int | None) -> None:
        self.assertIsNotNone(a)
        reveal_type(a)  # E: revealed type: int | None
