import './assets/styles.css';
import { mount } from 'svelte';
import AppShell from './views/AppShell.svelte';
import { connect } from './model/connect';
import { connectionKey } from './views/connection';

const target = document.getElementById('app');
if (target) mount(AppShell, { target, context: new Map([[connectionKey, connect(window)]]) });
