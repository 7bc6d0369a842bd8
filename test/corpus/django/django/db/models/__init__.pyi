from .base import Model as Model, Special as Special
from .fields import AutoField as AutoField, CharField as CharField, Field as Field
from .fields import DateField as DateField, IntegerField as IntegerField
from .fields.related import ForeignKey as ForeignKey, ManyToManyField as ManyToManyField
from .manager import BaseManager as BaseManager, Manager as Manager
from .query import QuerySet as QuerySet
