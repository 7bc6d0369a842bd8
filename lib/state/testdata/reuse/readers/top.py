from late import box
from early import box as first

opened: str = box.open()
