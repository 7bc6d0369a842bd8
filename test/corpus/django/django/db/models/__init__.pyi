from .base import Model as Model
from .manager import BaseManager as BaseManager, Manager as Manager
