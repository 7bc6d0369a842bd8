from .main import SQLModel as SQLModel
