# Naming a method in a class body offers the special method names and the members the class
# already has, its bases' included.
class Base:
    def render_html(self) -> str:
        return ""


class Page(Base):
    title: str = ""

    def rend(self) -> str:
#          ^ complete: render_html
        return ""

    def __ge(self) -> None: ...
#           ^ complete: __ge__, __get__, __getattr__, __getstate__
#           ^ !complete: __abs__
