from lib import Early, make_early

box = make_early()
wrong: str = box.open()
from lib import make_late

late = make_late()
also: str = late.open()
