from typing import Callable, Iterable

from shop.models import Cart, Category, Item, Line, make_item
from shop.units import from_cents

Rule = Callable[[Line], int]


def discount_for(category: Category):
    if category is Category.BOOKS:
        return 10
    if category is Category.TOOLS:
        return 5
    return 0


def line_discount(line: Line) -> int:
    percent = discount_for(line.item.category)
    return line.total() * percent // 100


def apply_rules(cart: Cart, rules: Iterable[Rule]):
    saved = 0
    for line in cart:
        for rule in rules:
            saved += rule(line)
    return saved


def cheapest(items: list[Item]):
    best = None
    for item in items:
        if best is None or item.price_cents < best.price_cents:
            best = item
    return best


def summary(cart: Cart) -> str:
    total = cart.total_cents() - apply_rules(cart, [line_discount])
    label = "empty" if len(cart) == 0 else f"{len(cart)} lines"
    return f"{label}: {from_cents(total):.2f}"


def sample_cart():
    cart = Cart(owner="ann")
    cart.add(make_item("tea", 3.0), 2)
    cart.add(make_item("novel", 12.0, Category.BOOKS))
    found = cart.find("tea")
    if found is not None:
        found.quantity += 1
    first = cart.find(0)
    return cart, first.item
