#@ refuse: Make `render` top-level
def render() -> str:
    return "module"


class Page:
    def «render»(self) -> str:
        return "page"


text = render()
