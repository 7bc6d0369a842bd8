from lib import Early, make_early

box = make_early()
wrong: str = box.open()
