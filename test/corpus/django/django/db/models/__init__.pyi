from .base import Model as Model
from .fields import AutoField as AutoField, CharField as CharField, Field as Field
from .fields import IntegerField as IntegerField
from .fields.related import ForeignKey as ForeignKey
from .manager import BaseManager as BaseManager, Manager as Manager
from .query import QuerySet as QuerySet
