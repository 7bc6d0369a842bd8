import shop.models as models
from shop.models import Box, Cart, Item, ItemRow
from shop.pricing import apply_rules, cheapest, line_discount, sample_cart, summary


def rows(cart: Cart) -> list[ItemRow]:
    return [line.item.row() for line in cart]


def by_category(items: list[Item]):
    groups: dict[str, list[Item]] = {}
    for item in items:
        groups.setdefault(item.category.value, []).append(item)
    return groups


def describe(cart: Cart):
    names = ", ".join(line.item.name for line in cart)
    best = cheapest([line.item for line in cart])
    boxed = Box(best)
    saved = apply_rules(cart, [line_discount, lambda line: line.quantity])
    return names, boxed.get(), boxed.map_name("best: "), saved


class Ledger:
    def total(self, cart: Cart):
        spent = summary(cart)
        return spent

    # Its inferred result wraps itself without end: solved again alone it need not come out
    # the same as with the rest of its recursion.
    def flatten(self, value, depth):
        if isinstance(value, (list, tuple)):
            parts = (self.flatten(v, depth + 1) for v in value)
            kind = type(value)
            if hasattr(kind, "_make"):
                return kind(*parts)
            return kind(parts)
        return value


def main() -> None:
    cart, first = sample_cart()
    print(summary(cart))
    print(rows(cart)[0]["price"])
    groups = by_category(models.DEFAULT_ITEMS + [first])
    for name, items in groups.items():
        print(name, len(items))
    names, best, label, saved = describe(cart)
    count: int = names
    print(best.name, label, saved + count)
