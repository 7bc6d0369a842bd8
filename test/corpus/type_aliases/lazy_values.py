# A `type` statement's value is evaluated when the alias is used, so it may name what the
# module or the class body defines after the statement.

type Later = Defined | None


class Defined: ...


class Holder:
    type Member = Nested | int

    class Nested: ...

    def get(self, m: Member) -> None:
        ok: Holder.Member = Holder.Nested()
        also: Holder.Member = 1
        bad: Holder.Member = "x"  # E: is not assignable to variable `bad`


def use(x: Later) -> None:
    ok: Later = Defined()
    bad: Later = 1  # E: is not assignable to variable `bad`


type Missing = NowhereDefined  # E: Could not find name `NowhereDefined`
