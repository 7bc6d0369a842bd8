from lib import Late, make_late

box = make_late()
wrong: str = box.open()
